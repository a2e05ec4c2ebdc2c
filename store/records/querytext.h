#pragma once

#include <QString>
#include <optional>

// The few texts a record set is driven with, parsed into names and values so
// that they are run with bound parameters and no text can change what the
// SQL does. Each parser throws store::Error with a clear message on a text
// outside its form; column names are checked later against the real table.
namespace store {

// column='value', or column<>'value' (every other value, empty ones too);
// '' inside the quotes stands for one quote.
struct Condition
{
    QString column;
    QString value;
    bool notEqual = false;
};

// select * from table [where column='value']
struct SelectText
{
    QString table;
    std::optional<Condition> where;
};

// column [ASC|DESC]
struct SortText
{
    QString column;
    bool descending = false;
};

SelectText parseSelect(const QString &text);
Condition parseFilter(const QString &text);
// An empty (or blank) text means no sort.
std::optional<SortText> parseSort(const QString &text);

// The filter text that parseFilter reads back as {column, value, notEqual}.
QString filterText(const QString &column, const QString &value, bool notEqual = false);

} // namespace store
