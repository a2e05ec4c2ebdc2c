#pragma once

// One part of a workbook of today (.xlsx) as XML tokens: unpacked with
// libzip and parsed with Qt's streaming XML reader a piece at a time, never
// more than kMaxPartBytes unpacked, and never with a document type (no part
// of a workbook has one: entities are not for us). For the workbook reader.

#include "sheet.h"

#include "store/base/error.h"

#include <zip.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace import {

inline QString damagedWorkbook(const QString &shown)
{
    return QStringLiteral("%1 不是能读的 Excel 工作簿（文件已损坏）").arg(shown);
}

// One part of the workbook; exists() is false where the zip has no such part.
// unpacked counts the bytes all parts of the workbook unpack to, which
// together stay within kMaxPartBytes.
class XmlPart
{
public:
    XmlPart(zip_t *zip, const QString &name, const QString &shown, qint64 &unpacked)
        : m_shown(shown), m_name(name), m_unpacked(unpacked)
    {
        const zip_int64_t index = zip_name_locate(zip, name.toUtf8().constData(), 0);
        if (index < 0)
            return;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
            && stat.size > zip_uint64_t(kMaxPartBytes - m_unpacked))
            tooBig();
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            throw store::Error(QStringLiteral("%1 有密码保护，请在 Excel 中去掉密码后再导入").arg(m_shown));
        m_file = zip_fopen_index(zip, zip_uint64_t(index), 0);
        if (!m_file)
            throw store::Error(damagedWorkbook(m_shown));
    }
    ~XmlPart()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    bool exists() const { return m_file != nullptr; }
    QXmlStreamReader &xml() { return m_xml; }

    // The next token; false at the end of the part.
    bool read()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::DTD) // no part of a workbook has one: entities are not for us
                throw store::Error(damagedWorkbook(m_shown));
            if (token != QXmlStreamReader::Invalid) {
                // No part of a workbook nests deep, nor holds a token of
                // megabytes: the reader would keep it all.
                m_depth += token == QXmlStreamReader::StartElement ? 1 : token == QXmlStreamReader::EndElement ? -1 : 0;
                if (m_depth > kMaxDepth)
                    throw store::Error(damagedWorkbook(m_shown));
                m_sinceToken = 0;
                return true;
            }
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !m_file || m_ended)
                throw store::Error(damagedWorkbook(m_shown));
            refill();
        }
    }

    // The text up to the end of the element just begun.
    QString text()
    {
        QString text;
        bool first = true;
        for (int depth = 1; depth > 0 && read();) {
            if (m_xml.isStartElement()) {
                ++depth;
            } else if (m_xml.isEndElement()) {
                --depth;
            } else if (m_xml.isCharacters() && text.size() <= kMaxCellChars) {
                // Mostly one piece: taken as it is, without a copy. Past
                // what a cell can hold nothing more is kept: the reader
                // refuses it.
                if (first)
                    text = m_xml.text().toString();
                else
                    text += m_xml.text().left(kMaxCellChars + 1 - text.size());
                first = false;
            }
        }
        return text;
    }

private:
    [[noreturn]] void tooBig()
    {
        throw store::Error(QStringLiteral("%1 解压后超过 %2 MB，不像一份花名册，没有导入").arg(m_shown).arg(kMaxPartBytes >> 20));
    }

    void refill()
    {
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        const zip_int64_t n = zip_fread(m_file, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)
            throw store::Error(damagedWorkbook(m_shown));
        if (n == 0) {
            m_ended = true;
            return;
        }
        m_unpacked += n;
        m_sinceToken += n;
        if (m_unpacked > kMaxPartBytes)
            tooBig();
        if (m_sinceToken > kMaxTokenBytes)
            throw store::Error(damagedWorkbook(m_shown));
        buffer.truncate(qsizetype(n));
        m_xml.addData(buffer);
    }

    QString m_shown;
    QString m_name;
    zip_file_t *m_file = nullptr;
    // The most a token may take: a cell's text of 32,767 characters with room to spare.
    static constexpr qint64 kMaxTokenBytes = 4 * 1024 * 1024;

    QXmlStreamReader m_xml;
    qint64 &m_unpacked;
    qint64 m_sinceToken = 0;
    int m_depth = 0;
    bool m_ended = false;
};

} // namespace import
