/*
 * Chooses the footer picture's path from the options or the settings, then reads and digests the
 * file. Problems in reading it are kept in error instead of being thrown, so the caller still gets
 * an object to ask.
 */
#include "render/StatementPicture.h"

#include "render/BitmapFile.h"
#include "render/Manifest.h"
#include "render/Paths.h"
#include "report/StatementSettings.h"

#include <QDir>

namespace mailsheet::render {

// program must end in "/", as "pic" is appended to it directly.
StatementPicture StatementPicture::load(const Options& o, const StatementSettings& settings,
                                        const std::string& program)
{
    StatementPicture picture;
    if (o.noPicture)
        return picture;
    if (o.picture) {
        picture.path = o.picture;
        if (!isRegularFile(*o.picture)) {
            picture.error = "Cannot open file " + *o.picture;
            return picture;
        }
    } else {
        // As mailsheet finds it, without creating the folder: an archive
        // copy may run from a folder it cannot write.
        const QString folder = settings.pictureFolder.isEmpty() ? qtPath(program + "pic")
                                                                : QDir(qtPath(program)).filePath(settings.pictureFolder);
        picture.path = statementPicturePath(folder);
    }
    try {
        picture.image = readBitmapFile(*picture.path);
        // A null image without an exception leaves both digest and error empty, so used() is false
        // and the batch counts as having no picture.
        if (!picture.image.isNull())
            picture.digest = fileSha256(*picture.path).value_or(std::string());
    } catch (const std::exception& e) {
        picture.error = e.what();
    }
    return picture;
}

} // namespace mailsheet::render
