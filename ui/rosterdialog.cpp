#include "rosterdialog.h"

#include "store/base/schema.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

enum TableColumn { Letter, Title, Field };

} // namespace

RosterDialog::RosterDialog(const QString &file, const QString &className, Preview preview, QWidget *parent)
    : QDialog(parent), m_preview(std::move(preview))
{
    setObjectName(QStringLiteral("RosterDialog"));
    setWindowTitle(QStringLiteral("导入花名册"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    auto *fileLabel = new QLabel(QStringLiteral("文件：%1").arg(QDir::toNativeSeparators(file)), this);
    fileLabel->setWordWrap(true);
    layout->addWidget(fileLabel);
    m_columnsText = new QLabel(this);
    m_columnsText->setObjectName(QStringLiteral("RosterHeader"));
    m_columnsText->setWordWrap(true);
    layout->addWidget(m_columnsText);
    m_columns = new QTableWidget(0, 3, this);
    m_columns->setObjectName(QStringLiteral("RosterColumns"));
    m_columns->setHorizontalHeaderLabels({QStringLiteral("列"), QStringLiteral("标题"), QStringLiteral("导入为")});
    m_columns->verticalHeader()->hide();
    m_columns->horizontalHeader()->setSectionResizeMode(Title, QHeaderView::Stretch);
    m_columns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_columns, 2);
    auto *classRow = new QHBoxLayout;
    classRow->addWidget(new QLabel(QStringLiteral("没有班级的行归入班级："), this));
    m_class = new QComboBox(this);
    m_class->setObjectName(QStringLiteral("RosterClass"));
    m_class->setEditable(true);
    m_class->addItem(QString());
    m_class->addItems(store::schema::classNames());
    m_class->setCurrentText(className);
    classRow->addWidget(m_class, 1);
    layout->addLayout(classRow);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("RosterSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_refusals = new QListWidget(this);
    m_refusals->setObjectName(QStringLiteral("RosterRefusals"));
    m_refusals->setWordWrap(true);
    m_refusals->setResizeMode(QListView::Adjust);
    layout->addWidget(m_refusals, 1);
    layout->addWidget(new QLabel(QStringLiteral("要核对的行和新儿童（像是已有儿童的，请先核对表中的姓名、性别和出生年月）："), this));
    m_additions = new QListWidget(this);
    m_additions->setObjectName(QStringLiteral("RosterAdditions"));
    m_additions->setWordWrap(true);
    m_additions->setResizeMode(QListView::Adjust);
    layout->addWidget(m_additions, 1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导入"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    connect(m_class, &QComboBox::currentTextChanged, this, [this] {
        if (!m_filling)
            readAgain();
    });
    readAgain();
}

QComboBox *RosterDialog::columnChooser(int column) const
{
    return column < m_columns->rowCount() ? qobject_cast<QComboBox *>(m_columns->cellWidget(column, Field)) : nullptr;
}

void RosterDialog::readAgain()
{
    import::RosterOptions options = m_options;
    options.className = m_class->currentText().trimmed();
    // A chooser says what the user chose where it differs from what the
    // column's title says by itself.
    options.choices.clear();
    for (int c = 0; c < m_columns->rowCount(); ++c) {
        const QComboBox *chooser = columnChooser(c);
        const QString title = m_columns->item(c, Title)->text();
        if (!chooser || !chooser->isEnabled())
            continue;
        const auto byTitle = import::fieldOfTitle(title);
        const QString byItself = byTitle ? store::columnOf(*byTitle) : import::ignoredColumn();
        // A title two columns share names neither: the column goes by its letters.
        int sharing = 0;
        for (int other = 0; other < m_columns->rowCount(); ++other)
            sharing += m_columns->item(other, Title)->text() == title;
        if (chooser->currentText() != byItself)
            options.choices << qMakePair(sharing > 1 ? m_columns->item(c, Letter)->text() : title, chooser->currentText());
    }
    m_options = options;
    try {
        showOutcome(m_preview(m_options));
    } catch (const import::ColumnsError &e) {
        import::RosterOutcome unsettled;
        unsettled.columns = e.guess();
        fillChoosers(unsettled);
        m_columnsText->clear();
        m_summary->setText(e.message());
        m_refusals->clear();
        m_additions->clear();
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    } catch (const store::Error &e) {
        m_summary->setText(e.message());
        m_refusals->clear();
        m_additions->clear();
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    }
}

void RosterDialog::showOutcome(const import::RosterOutcome &outcome)
{
    m_options.sheet = outcome.sheet;
    fillChoosers(outcome);
    m_columnsText->setText(import::columnsText(outcome, m_options.className));
    QString summary = import::countsText(outcome);
    if (const QString classes = import::newClassesText(outcome); !classes.isEmpty())
        summary += QStringLiteral("；") + classes;
    if (outcome.refused > 0)
        summary += QStringLiteral("。改正下列各行（或选对列）后才能导入");
    m_summary->setText(summary);
    m_refusals->clear();
    m_refusals->addItems(import::refusalsText(outcome));
    m_refusals->setVisible(outcome.refused > 0);
    m_additions->clear();
    for (const QString &caution : import::cautionsText(outcome))
        m_additions->addItem(QStringLiteral("请核对：%1").arg(caution));
    m_additions->addItems(import::additionsText(outcome));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(outcome.refused == 0 && outcome.added + outcome.updated > 0);
}

void RosterDialog::fillChoosers(const import::RosterOutcome &outcome)
{
    m_filling = true;
    const import::RosterColumns &columns = outcome.columns;
    m_columns->setRowCount(int(columns.titles.size()));
    QStringList choices{import::ignoredColumn()};
    choices << import::fieldNames();
    for (int c = 0; c < columns.titles.size(); ++c) {
        m_columns->setItem(c, Letter, new QTableWidgetItem(import::columnLetters(c)));
        m_columns->setItem(c, Title, new QTableWidgetItem(columns.titles.at(c)));
        auto *chooser = new QComboBox;
        chooser->setObjectName(QStringLiteral("column_%1").arg(import::columnLetters(c)));
        chooser->addItems(choices);
        const auto field = std::find(columns.column.begin(), columns.column.end(), c);
        chooser->setCurrentText(field == columns.column.end() ? import::ignoredColumn()
                                                              : store::columnOf(store::RosterField(field - columns.column.begin())));
        // A column is named by its title: one without a title cannot be chosen.
        chooser->setEnabled(!columns.titles.at(c).isEmpty());
        // Read again once the chooser's signal is over: reading may put new
        // choosers in place of this one.
        connect(chooser, &QComboBox::currentTextChanged, this, [this] {
            if (!m_filling)
                QMetaObject::invokeMethod(this, &RosterDialog::readAgain, Qt::QueuedConnection);
        });
        m_columns->setCellWidget(c, Field, chooser);
    }
    m_columns->resizeColumnToContents(Letter);
    m_filling = false;
}

} // namespace ui
