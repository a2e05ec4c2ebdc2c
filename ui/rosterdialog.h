#pragma once

#include "import/rosterimport.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QTableWidget;

namespace ui {

// What a class list would do, shown before anything is written: the sheet
// and header read, a chooser per column of the header (which field it
// holds, or none), the class for rows without one, the counts and the rows
// refused. Every change of a chooser reads the list again (once the event
// loop runs). 确定 is offered
// only where something would be written and nothing is refused.
class RosterDialog : public QDialog
{
    Q_OBJECT

public:
    // preview reads the list with the options given, writing nothing; it
    // throws store::Error where the list cannot be read.
    using Preview = std::function<import::RosterOutcome(const import::RosterOptions &)>;
    RosterDialog(const QString &file, const QString &className, Preview preview, QWidget *parent = nullptr);

    // The options of the last preview, for the import itself.
    const import::RosterOptions &options() const { return m_options; }
    // The column choosers, in the header's order (objectName "column_A" …).
    QComboBox *columnChooser(int column) const;
    QComboBox *classChooser() const { return m_class; }
    QLabel *summary() const { return m_summary; }
    QListWidget *refusals() const { return m_refusals; }
    QListWidget *additions() const { return m_additions; }
    QDialogButtonBox *buttons() const { return m_buttons; }

private:
    // Reads the list again with the choosers' choices.
    void readAgain();
    void showOutcome(const import::RosterOutcome &outcome);
    void fillChoosers(const import::RosterOutcome &outcome);

    Preview m_preview;
    import::RosterOptions m_options;
    QLabel *m_columnsText = nullptr;
    QTableWidget *m_columns = nullptr;
    QComboBox *m_class = nullptr;
    QLabel *m_summary = nullptr;
    QListWidget *m_refusals = nullptr;
    QListWidget *m_additions = nullptr; // the new children, to look over before they are added
    QDialogButtonBox *m_buttons = nullptr;
    bool m_filling = false;
};

} // namespace ui
