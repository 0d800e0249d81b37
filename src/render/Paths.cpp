/*
 * Takes paths apart at their last slash, asks the file system what they name, and turns them into
 * forms that can be compared or handed to Qt. folderOf() keeps the slash, so a folder and a name
 * join by plain concatenation. No answer is cached: each reflects the file system at the time of
 * the call.
 */
#include "render/Paths.h"

#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::render {

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) { return path.substr(folderOf(path).size()); }

std::string stem(const std::string& path)
{
    if (path == "-")
        return "stdin";
    std::string name = fileNameOf(path);
    const auto dot = name.rfind('.');
    // A leading dot does not count as an extension: ".profile" stays whole, while "a.tar.gz"
    // becomes "a.tar".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool makeFolders(const std::string& path)
{
    // Searching from 1 skips the slash of an absolute path, which would give an empty folder name.
    // "/a/b" makes "/a", then "/a/b" once find() returns npos.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // mkdir() reports EEXIST for a plain file of that name too, so success is settled here.
    return isFolder(path);
}

FileIdentity identityOf(const std::string& path)
{
    struct stat st {};
    if (path == "-") // standard input, when it is a file
        return ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) ? FileIdentity{st.st_dev, st.st_ino, {}}
                                                                       : FileIdentity{0, 0, "-"};
    if (::stat(path.c_str(), &st) == 0)
        return {st.st_dev, st.st_ino, {}};
    // For a file still to be created, "out/a.pdf" and "./out/a.pdf" come out equal through the
    // inode of their folder.
    const std::string folder = folderOf(path);
    const std::string name = path.substr(folder.size());
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {st.st_dev, st.st_ino, name};
    return {0, 0, path};
}

QString qtPath(const std::string& bytes)
{
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(bytes));
    if (QFile::encodeName(decoded).toStdString() == bytes)
        return decoded;
    const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? decoded : QStringLiteral("/proc/self/fd/%1").arg(fd);
}

std::string programFolder()
{
    char path[PATH_MAX];
    // readlink() adds no terminating null, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n <= 0 ? std::string("./") : folderOf(std::string(path, std::size_t(n)));
}

} // namespace mailsheet::render
