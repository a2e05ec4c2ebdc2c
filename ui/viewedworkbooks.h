#pragma once

#include <QString>

namespace ui {

// The folder of the workbooks this program writes for viewing: the user's
// own (mode 0700), one per running program. Made when first asked for and
// removed with everything in it when the program no longer needs it; what a
// program that ended without tidying left is removed at the next start.
class ViewedWorkbooks
{
public:
    ViewedWorkbooks();
    ~ViewedWorkbooks();
    ViewedWorkbooks(const ViewedWorkbooks &) = delete;
    ViewedWorkbooks &operator=(const ViewedWorkbooks &) = delete;
    // Throws store::Error when it cannot be made.
    QString folder();

private:
    QString m_root;
    QString m_folder;
};

} // namespace ui
