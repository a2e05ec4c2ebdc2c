#pragma once

#include <QByteArray>
#include <QStringView>

struct UCollator;

namespace store {

// Chinese (pinyin) order from ICU, with runs of digits compared as numbers
// (so vision 4.9 comes before 5.0 and 120 after 95).
class Collator
{
public:
    Collator();
    ~Collator();
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    // A key that orders texts by plain byte comparison.
    QByteArray sortKey(QStringView text) const;

private:
    UCollator *m_collator = nullptr;
};

} // namespace store
