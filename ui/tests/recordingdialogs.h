#pragma once

#include "ui/dialogs.h"

#include <QStringList>

#include <functional>
#include <optional>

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
    // The buttons chosen, in turn (then the first button where answer, else
    // closed); the texts given, in turn (then cancelled).
    QList<int> choices;
    int choose(QWidget *, const QString &text, const QStringList &) override
    {
        questions << text;
        cancelDefaults << false;
        if (!choices.isEmpty())
            return choices.takeFirst();
        return answer ? 0 : -1;
    }
    QStringList texts, asked;
    std::optional<QString> askText(QWidget *, const QString &label, const QString &, bool) override
    {
        asked << label;
        if (texts.isEmpty())
            return std::nullopt;
        return texts.takeFirst();
    }
    int printed = 0;
    bool print(QWidget *, const std::function<void(QPagedPaintDevice &)> &) override
    {
        ++printed;
        return true;
    }
};
