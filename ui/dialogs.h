#pragma once

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QSettings;
class QMessageBox;
class QPagedPaintDevice;
class QWidget;

namespace ui {

// The message boxes of the window, behind one interface so that tests can
// answer them without a modal loop. Caption "Tavrisk" on all of them.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // The error box: the failure's message with "." appended by the usual
    // rule, a stop icon and an OK button.
    virtual void error(QWidget *parent, const QString &message) = 0;
    // The information box: the text and an OK button.
    virtual void information(QWidget *parent, const QString &text) = 0;
    // A question with OK and Cancel; true for OK. Enter answers OK, or
    // Cancel where cancelIsDefault (a step that is rarely meant).
    virtual bool confirm(QWidget *parent, const QString &text, bool cancelIsDefault = false) = 0;
    // Opens a file with the desktop's program for it; false when there is none.
    virtual bool openDocument(const QString &path) = 0;
    // Asks where to save a file of the kind filter names (as the file
    // dialog takes it, e.g. "Excel 工作簿 (*.xlsx)"); empty when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &suggested, const QString &filter) = 0;
    // Asks for a printer (the print dialog, A4 across) and has paint print
    // on it; false when cancelled.
    virtual bool print(QWidget *parent, const std::function<void(QPagedPaintDevice &)> &paint) = 0;
    // Asks for a file to open of the kind filter names; empty when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filter) = 0;
    // Shows a dialog of the window's own until the user closes it; true
    // when accepted.
    virtual bool review(QDialog &dialog) = 0;
    // A question answered by one of the buttons: its index, -1 when closed.
    virtual int choose(QWidget *parent, const QString &text, const QStringList &buttons) = 0;
    // Asks for a line of text (secret: shown as dots, never kept); none when cancelled.
    virtual std::optional<QString> askText(QWidget *parent, const QString &label, const QString &suggested, bool secret) = 0;
};

// The user's own settings of the program (QSettings).
QSettings userSettings();

// The database server the user connected the window to (its address
// without any password), empty when none.
QString rememberedServer();
void rememberServer(const QString &location);

// The database the window opens when none is given: the file where there is
// one (or an old one to import beside it), else the server the user
// connected to before, else the file (to be made).
QString windowDatabase(const QString &defaultFile);

// Runs a command of the window; the message of its failure (the program's
// own or not) goes to failed, for the error box.
void runGuarded(const std::function<void()> &command, const std::function<void(const QString &)> &failed);

// Asks where to save a file (see Dialogs::saveFileName) and checks the
// place: never the database, a file read with it or anything but a regular
// file. Empty when cancelled.
QString askSavePath(Dialogs &dialogs, QWidget *parent, const QString &suggested, const QString &filter,
                    const QString &database);

// The file dialog's filters of the files the window saves.
QString workbookFilter();
QString pdfFilter();
QString rosterFilter();

// Real modal message boxes.
class MessageBoxes : public Dialogs
{
public:
    void error(QWidget *parent, const QString &message) override;
    void information(QWidget *parent, const QString &text) override;
    bool confirm(QWidget *parent, const QString &text, bool cancelIsDefault = false) override;
    bool openDocument(const QString &path) override;
    QString saveFileName(QWidget *parent, const QString &suggested, const QString &filter) override;
    bool print(QWidget *parent, const std::function<void(QPagedPaintDevice &)> &paint) override;
    QString openFileName(QWidget *parent, const QString &filter) override;
    bool review(QDialog &dialog) override;
    int choose(QWidget *parent, const QString &text, const QStringList &buttons) override;
    std::optional<QString> askText(QWidget *parent, const QString &label, const QString &suggested, bool secret) override;

    // The boxes as they are shown (not yet executed); the caller owns them.
    static QMessageBox *makeErrorBox(QWidget *parent, const QString &message);
    static QMessageBox *makeInformationBox(QWidget *parent, const QString &text);
};

// Loads Qt's own Chinese texts (the buttons and file dialogs of the toolkit),
// as the program's language is Chinese whatever the system's is. False when
// the translations are not installed.
bool loadToolkitTranslations();

} // namespace ui
