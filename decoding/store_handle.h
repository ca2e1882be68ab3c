// The records of the load the window shows, for everyone who reads them. Each load (files, a
// followed file, a live pass, a range of the archive) builds a store of its own and is its only
// writer; the window holds the newest load's store here and hands it on read-only. A new load
// replaces it. Whoever still reads the store before (a CSV export) shares it, and that store
// goes when the last of them lets go: nobody empties a store that another thread reads.
//
// Threads: the handle belongs to the window's thread, which alone replaces and reads it. A job
// on another thread reads the store that Share() gave it, never the handle.
#pragma once

#include <memory>
#include <utility>

#include "decoding/record_store.h"

namespace veltara::decoding {

class StoreHandle {
  public:
    StoreHandle() : store_(std::make_shared<const RecordStore>()) {}
    StoreHandle(const StoreHandle&) = delete;
    StoreHandle& operator=(const StoreHandle&) = delete;

    // The store of the newest load: valid until the next Replace, so a reader that keeps it
    // across turns of the event loop takes Share() instead.
    const RecordStore& Store() const { return *store_; }
    // The same store, kept alive for as long as the caller holds it.
    std::shared_ptr<const RecordStore> Share() const { return store_; }
    // A new load begins: its store is the one shown from now on. Null leaves the handle as it
    // is.
    void Replace(std::shared_ptr<const RecordStore> store) {
        if (store) {
            store_ = std::move(store);
        }
    }

  private:
    std::shared_ptr<const RecordStore> store_;
};

}  // namespace veltara::decoding
