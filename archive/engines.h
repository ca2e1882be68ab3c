// The two engines behind Archive; OpenArchive chooses between them.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace veltara::archive {

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, bool readOnly = false);
std::unique_ptr<Archive> OpenPostgresArchive(const std::string& conninfo, bool readOnly = false);

// What both engines say when an archive is newer than this program.
std::string NewerSchemaText(const std::string& name, long long version);
// What a read-only open says of a database without the archive's tables of this version.
std::string OlderSchemaText(const std::string& name);

}  // namespace veltara::archive
