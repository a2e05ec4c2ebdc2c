#pragma once

#include "ui/dialogs.h"

#include <QStringList>

#include <functional>

class QDialog;

// Answers the window's boxes at once and remembers them.
struct RecordingDialogs : ui::Dialogs
{
    QStringList errors, informations, questions;
    QList<bool> cancelDefaults; // per question
    bool answer = true;
    QList<QWidget *> errorParents; // what each error box stood over
    void error(QWidget *parent, const QString &message) override
    {
        errors << message;
        errorParents << parent;
    }
    void information(QWidget *, const QString &text) override { informations << text; }
    bool confirm(QWidget *, const QString &text, bool cancelIsDefault = false) override
    {
        questions << text;
        cancelDefaults << cancelIsDefault;
        return answer;
    }
    QStringList opened;
    bool canOpen = true;
    QString saveAs;
    bool openDocument(const QString &path) override
    {
        opened << path;
        return canOpen;
    }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return saveAs; }
    QString openAs;
    QString openFileName(QWidget *, const QString &) override { return openAs; }
    // What a dialog of the window's own is answered with: the reviewer
    // where there is one (it may work the dialog first), else answer.
    std::function<bool(QDialog &)> reviewer;
    bool review(QDialog &dialog) override { return reviewer ? reviewer(dialog) : answer; }
    int printed = 0;
    bool print(QWidget *, const std::function<void(QPagedPaintDevice &)> &) override
    {
        ++printed;
        return true;
    }
};
