#pragma once
// Fonts carried in the resources, registered for this process only.

#include <QByteArray>
#include <QFont>

#include <future>
#include <string_view>

// Registers a font file's bytes; false when they hold no usable font.
bool registerFont(const QByteArray& data);

// The font of a face name such as "Philosopher Bold": a family known to the font
// database followed by one of its styles (or the family alone), at `pixelSize`.
// A face that names no known family is passed on as a family name.
QFont fontForFace(std::u16string_view face, int pixelSize);

// Reads the system's font configuration into the font database on a worker
// thread (it is read on first use otherwise, by the thread that needs a font); the
// application object must exist. The result says when it is done.
std::future<void> loadFontDatabase();
