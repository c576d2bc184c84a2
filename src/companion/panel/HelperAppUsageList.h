#pragma once

#include "companion/panel/PanelRules.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qv {

class PanelLabel;

// The "退出" capsule of an application row.
class HelperQuitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HelperQuitButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The top applications by one figure, each with its quit button; "暂无数据" when there are none. Rows are kept
// and refilled in place as new lists arrive, so a button under the pointer survives an update. A quit is for the
// application the row showed when the button was pressed (its pid and start time): when a new list has put
// another application in that row before the release, the click does nothing.
class HelperAppUsageList : public QWidget {
    Q_OBJECT
public:
    using Metric = PanelRules::UsageMetric;
    using QuitAction = std::function<void(const HelperAppUsage&)>;

    HelperAppUsageList(QString title, QList<HelperAppUsage> apps, Metric metric, qint64 totalMemory, QuitAction onQuit,
        QWidget* parent = nullptr);

    void setApps(const QList<HelperAppUsage>& apps, qint64 totalMemory);
    void setOnQuit(QuitAction onQuit) { m_onQuit = std::move(onQuit); }
    const QList<HelperAppUsage>& apps() const { return m_apps; }

    struct Row {
        QWidget* widget = nullptr;
        PanelLabel* name = nullptr;
        PanelLabel* value = nullptr;
        HelperQuitButton* quit = nullptr;
        std::optional<HelperAppUsage> pressed; // what the row showed at the press, until the click
    };
    const QList<Row>& rows() const { return m_rows; }
    PanelLabel* emptyLabel() const { return m_empty; }

private:
    void fillRows();

    QList<HelperAppUsage> m_apps;
    Metric m_metric;
    qint64 m_totalMemory;
    QuitAction m_onQuit;
    QVBoxLayout* m_rowsLayout;
    PanelLabel* m_empty;
    QList<Row> m_rows;
};

} // namespace qv
