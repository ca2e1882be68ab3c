// The two engines behind Archive; OpenArchive chooses between them.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace veltara::archive {

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, const OpenOptions& options);
std::unique_ptr<Archive> OpenPostgresArchive(const std::string& conninfo,
                                             const OpenOptions& options);

// What both engines say of an archive that holds nothing yet, when it is only read.
std::string EmptyArchiveText(const std::string& name);

// What both engines say when an archive is newer than this program.
std::string NewerSchemaText(const std::string& name, long long version);
// What a read-only open says of a database without the archive's tables of this version.

}  // namespace veltara::archive
