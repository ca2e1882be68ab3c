// The window's side of a load (Form1::DecodeList): the view of the previous load goes when
// decoding starts, the records decoded so far can be browsed while it runs, the window is
// refreshed after each file, and the record position is kept across a reload.
#pragma once

#include <string_view>

#include "decoding/capture_decoder.h"
#include "loading/capture_loader.h"
#include "ui/form1.h"

namespace veltara::ui {

class Form1::LoadView {
  public:
    // The window owns the view and outlives it.
    explicit LoadView(Form1& window) : window_(window) {}

    // Before the first file: commands that must wait are disabled and the view is emptied.
    void Starting();
    // The loader's callbacks, bound to the methods below.
    loading::CaptureLoader::Callbacks Callbacks();
    void FileStarting(const loading::LoadProgress& progress);
    void Progress(const loading::LoadProgress& progress, std::string_view timeStamp);
    void FileDone(const loading::LoadProgress& progress, const decoding::FileResult& result);
    // Every frame, while "Show all frames" is on.
    void FrameDecoded(const decoding::FrameEvent& event);
    // The user moved the scroll bar while the load runs: the position is theirs from now on.
    void PositionChosen() { keepPosition_ = 0; }
    // After the last file of paths, or when the load was stopped.
    void Finished(const QStringList& paths, const loading::LoadResult& result);

  private:
    // The scroll bar's range follows the records decoded so far.
    void UpdateRecordRange();

    Form1& window_;
    // The position before the load (0: none). While the load runs the position follows the
    // last record up to it, so it never moves backwards; a load that ends short of it leaves
    // the position at its last record.
    int keepPosition_ = 0;
};

}  // namespace veltara::ui
