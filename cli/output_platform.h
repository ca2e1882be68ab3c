// The system calls behind OutputFile, one small function each. Where a system lacks a call, the
// function reports that it could not help and OutputFile takes the plain way (a named
// temporary file, default permissions), so that the tool still builds and works there.
#pragma once

#include <cstdio>
#include <string>

namespace veltara::cli::platform {

// A new file without a name in directory ("" for the current one), opened for writing. If the
// program ends before LinkUnnamed, the system discards it: nothing is left behind, whatever
// ended the program. nullptr where the system or the file system cannot do this.
std::FILE* OpenUnnamed(const std::string& directory);

// Gives a file from OpenUnnamed the name path, which must not exist yet. False (errno set) on
// failure, EEXIST when the name is taken.
bool LinkUnnamed(std::FILE* file, const std::string& path);

// Gives the open file the permissions (and, where allowed, the owner and group) of the file at
// from, which it is about to replace. Does nothing where the system has no such modes.
void CopyMode(const std::string& from, std::FILE* to);

}  // namespace veltara::cli::platform
