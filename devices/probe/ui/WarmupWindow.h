#pragma once
// The window shown while a probe initialises its LEDs before a measurement (dialog 186): a
// request to wait, or a warning when the probe neither sends nor stores its results.

#include <QDialog>
#include <QString>

class QLabel;

class CWarmupWindow : public QDialog {
public:
    // Created modeless, centred on the parent, and shown.
    explicit CWarmupWindow(QWidget* parent);

    // The default text when the probe sends results; else text 33541, with 33542 when it
    // does not store them either.
    void setInfoText(bool showDefaultText, bool resultsStored);
    QString infoText() const;

private:
    QLabel* m_text;
    QString m_defaultText;
};
