#include "dialogs.h"

#include "store/error.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ui {

namespace {
QString caption()
{
    return QCoreApplication::applicationName();
}
} // namespace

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

bool MessageBoxes::confirm(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    return box.exec() == QMessageBox::Ok;
}

} // namespace ui
