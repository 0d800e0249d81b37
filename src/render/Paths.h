#pragma once

#include <QString>

#include <compare>
#include <string>

#include <sys/types.h>

namespace mailsheet::render {

// Paths are bytes as given (a job's name need not be UTF-8).

// The folder part of a path, with its last "/"; empty for a bare name.
std::string folderOf(const std::string& path);
std::string fileNameOf(const std::string& path);
// The job's file name without its last extension ("stdin" for "-").
std::string stem(const std::string& path);
bool isFolder(const std::string& path);
bool isRegularFile(const std::string& path);
// Creates a folder and the folders above it.
bool makeFolders(const std::string& path);

// Which file a path names: device and inode when it exists; else the folder's
// device and inode with the name; else the path itself. Two paths with the
// same identity write the same file. "-" is standard input: its file when it
// is one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;

    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path);

// A path of bytes for Qt's file functions, which take Unicode: the bytes
// decoded when they come back the same, else the file opened and named
// through /proc (the descriptor stays open for the program's life).
QString qtPath(const std::string& bytes);

// The folder of this program (links resolved), as bytes, ending in "/".
std::string programFolder();

} // namespace mailsheet::render
