#pragma once

#include <QString>
#include <QVariant>


namespace store {

class RecordSet;

// One column of a record set's current row, as RecordSet::field() and
// fieldAt() return it. Valid while its record set lives; reads always see the
// current row, with the edits of a row being edited.
class Field
{
public:
    QString name() const;
    QVariant value() const;
    // Numbers in their shortest exact form (15, 15.5), empty as "".
    QString text() const;
    // Empty reads as 0; a text that is no number fails with
    // "'%s' is not a valid floating point value".
    double number() const;
    // Needs the editing or inserting state. A number column takes a number
    // or an empty text (stored as NULL) and refuses anything else.
    void setText(const QString &text) const;
    // Needs the editing or inserting state. Stores NULL (no value).
    void clear() const;

private:
    friend class RecordSet;
    Field(RecordSet *set, int index) : m_set(set), m_index(index) {}
    RecordSet *m_set;
    int m_index;
};

} // namespace store
