/*
 * Registers font data with Qt's font database, fills that database on a worker thread, and turns a
 * face name such as "Family Style" into a QFont at a pixel size. fontForFace keeps the longest
 * known family that the name starts with and that either equals the whole name or is followed by a
 * space and one of that family's styles.
 */
#include "app/Fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <string>

bool registerFont(const QByteArray& data)
{
    // Qt returns -1 when the bytes hold no usable font, and an id of 0 or more otherwise.
    return QFontDatabase::addApplicationFontFromData(data) >= 0;
}

std::future<void> loadFontDatabase()
{
    // The list of families is thrown away: the call is made only because it fills the database.
    return std::async(std::launch::async, [] { QFontDatabase::families(); });
}

QFont fontForFace(std::u16string_view face, int pixelSize)
{
    const QString name = QString::fromStdU16String(std::u16string(face)).trimmed();
    QString family;
    QString style;
    for (const QString& candidate : QFontDatabase::families()) {
        // A candidate no longer than the family already kept is skipped, so the longest match wins
        // whatever the order. Given "Foo" and "Foo Bar", the name "Foo Bar Bold" ends with "Foo
        // Bar" when "Bold" is one of its styles.
        if (candidate.size() <= family.size() || !name.startsWith(candidate, Qt::CaseInsensitive)) {
            continue;
        }
        const QString rest = name.mid(candidate.size());
        if (rest.isEmpty()) {
            family = candidate;
            style.clear();
        } else if (rest.startsWith(QLatin1Char(' '))) {
            const QString wanted = rest.trimmed();
            for (const QString& s : QFontDatabase::styles(candidate)) {
                if (s.compare(wanted, Qt::CaseInsensitive) == 0) {
                    family = candidate;
                    style = s;
                }
            }
        }
    }
    QFont font;
    if (family.isEmpty()) {
        font = QFont(name);
    } else if (style.isEmpty()) {
        font = QFont(family);
    } else {
        // The third argument is a point size; the pixel size set below takes its place in every
        // branch.
        font = QFontDatabase::font(family, style, pixelSize);
    }
    font.setPixelSize(pixelSize);
    return font;
}
