#include "dialogs.h"

#include "import/accessimport.h"
#include "store/base/location.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QPushButton>
#include <QSettings>

#include "store/base/error.h"
#include "store/base/files.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace ui {

namespace {
QString caption()
{
    return QCoreApplication::applicationName();
}
} // namespace

void runGuarded(const std::function<void()> &command, const std::function<void(const QString &)> &failed)
{
    try {
        command();
    } catch (const store::Error &e) {
        failed(e.message());
    } catch (const std::exception &e) {
        failed(QString::fromLocal8Bit(e.what()));
    }
}

QString askSavePath(Dialogs &dialogs, QWidget *parent, const QString &suggested, const QString &filter,
                    const QString &database)
{
    const QString target = dialogs.saveFileName(parent, suggested, filter);
    return target.isEmpty() ? target : store::checkOutputPath(target, store::filesReadWith(database));
}

QString workbookFilter()
{
    return QStringLiteral("Excel 工作簿 (*.xlsx)");
}

QString pdfFilter()
{
    return QStringLiteral("PDF 文件 (*.pdf)");
}

QString rosterFilter()
{
    return QStringLiteral("花名册 (*.xlsx *.xls *.csv *.txt);;所有文件 (*)");
}

QMessageBox *MessageBoxes::makeErrorBox(QWidget *parent, const QString &message)
{
    return new QMessageBox(QMessageBox::Critical, caption(), store::errorBoxText(message), QMessageBox::Ok, parent);
}

QMessageBox *MessageBoxes::makeInformationBox(QWidget *parent, const QString &text)
{
    return new QMessageBox(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok, parent);
}

void MessageBoxes::error(QWidget *parent, const QString &message)
{
    std::unique_ptr<QMessageBox> box(makeErrorBox(parent, message));
    box->exec();
}

void MessageBoxes::information(QWidget *parent, const QString &text)
{
    std::unique_ptr<QMessageBox> box(makeInformationBox(parent, text));
    box->exec();
}

bool MessageBoxes::confirm(QWidget *parent, const QString &text, bool cancelIsDefault)
{
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

int MessageBoxes::choose(QWidget *parent, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> made;
    for (const QString &b : buttons)
        made << box.addButton(b, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    if (!made.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(made.first()));
        box.setEscapeButton(made.last());
    }
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

std::optional<QString> MessageBoxes::askText(QWidget *parent, const QString &label, const QString &suggested, bool secret)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption(), label, secret ? QLineEdit::Password : QLineEdit::Normal, suggested, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QSettings userSettings()
{
    return QSettings(QStringLiteral("Tavrisk"), QStringLiteral("Tavrisk"));
}

namespace {

const QString kServerKey = QStringLiteral("database/server");

} // namespace

QString rememberedServer()
{
    return userSettings().value(kServerKey).toString();
}

void rememberServer(const QString &location)
{
    // Never the password: the address as it is shown.
    userSettings().setValue(kServerKey, store::displayLocation(location));
}

QString windowDatabase(const QString &defaultFile)
{
    const QString server = rememberedServer();
    if (server.isEmpty() || QFileInfo::exists(defaultFile) || !store::legacyWaitingBeside(defaultFile).isEmpty())
        return defaultFile;
    return server;
}

bool MessageBoxes::openDocument(const QString &path)
{
    // Where the desktop answers through xdg-mime, ask it first: xdg-open
    // starts even when no program is registered, and then fails unseen.
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mime});
        if (!query.waitForFinished(5000) || query.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString MessageBoxes::saveFileName(QWidget *parent, const QString &suggested, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption(), suggested, filter);
}

bool MessageBoxes::print(QWidget *parent, const std::function<void(QPagedPaintDevice &)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    paint(printer);
    return true;
}

QString MessageBoxes::openFileName(QWidget *parent, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption(), QString(), filter);
}

bool MessageBoxes::review(QDialog &dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

bool loadToolkitTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace ui
