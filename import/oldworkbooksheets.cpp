// Which sheets of an old workbook (.xls) are hidden: FreeXL does not say, so
// the workbook's sheet records are read from its stream, which libgsf takes
// out of the compound file.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include "sheetreaders.h"

#include <QFile>

#include <memory>

namespace import {

namespace {

struct Unref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using Held = std::unique_ptr<T, Unref>;

// BIFF8's records: a type and a length of two bytes each, then the data.
constexpr guint16 kEndOfStream = 0x000A;
constexpr guint16 kPassword = 0x002F;
constexpr guint16 kSheet = 0x0085; // BOUNDSHEET: position (4), state (1), kind (1), name

// A sheet's name as BIFF8 keeps it: its length in characters, a flags byte
// whose lowest bit says two bytes a character (UTF-16) rather than one
// (Latin-1).
QString sheetName(const guint8 *data, guint16 size)
{
    if (size < 8)
        return {};
    const int characters = data[6];
    const bool wide = data[7] & 1;
    const guint8 *text = data + 8;
    if (8 + characters * (wide ? 2 : 1) > size)
        return {};
    if (!wide)
        return QString::fromLatin1(reinterpret_cast<const char *>(text), characters);
    QString name(characters, Qt::Uninitialized);
    for (int i = 0; i < characters; ++i)
        name[i] = QChar(char16_t(text[2 * i] | text[2 * i + 1] << 8));
    return name;
}

} // namespace

QSet<QString> hiddenOldWorkbookSheets(const QString &path)
{
    QSet<QString> hidden;
    Held<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr));
    if (!input)
        return hidden;
    Held<GsfInfile> container(GSF_INFILE(gsf_infile_msole_new(input.get(), nullptr)));
    if (!container)
        return hidden;
    Held<GsfInput> stream(gsf_infile_child_by_name(container.get(), "Workbook"));
    if (!stream) // an older BIFF, whose names are in a code page: none is known hidden
        return hidden;
    // The workbook's own records come first, up to its end of stream record.
    while (gsf_input_remaining(stream.get()) >= 4) {
        const guint8 *header = gsf_input_read(stream.get(), 4, nullptr);
        if (!header)
            break;
        const guint16 type = guint16(header[0] | header[1] << 8);
        const guint16 size = guint16(header[2] | header[3] << 8);
        if (type == kEndOfStream || type == kPassword)
            break;
        const guint8 *data = size > 0 ? gsf_input_read(stream.get(), size, nullptr) : nullptr;
        if (size > 0 && !data)
            break;
        if (type == kSheet && size >= 8 && (data[4] & 0x03) != 0)
            hidden << sheetName(data, size);
    }
    return hidden;
}

} // namespace import
