#pragma once
// The in-place editor of a comment value: a combo box with an editable field over a list
// cell, filled by its owner with the values used before. Return and Tab confirm, Escape
// cancels; either, or the focus moving elsewhere, calls `onEnd`, after which the owner reads
// the outcome and deletes the box.

#include <QComboBox>
#include <functional>
#include <string>

#include "parameters/ParameterValuePage.h"

class KommentarComboBox : public QComboBox, public CParamEditControlInterface {
public:
    static constexpr unsigned kRightAligned = 0x1000;

    // `style` bit 0x1000 right-aligns the field; an item height of 0 keeps the default.
    KommentarComboBox(const std::string& text, unsigned style, QWidget* parent, int controlId, int itemHeight,
                      std::function<void()> onEnd);
    ~KommentarComboBox() override;

    bool isCancelled() override { return m_cancelled; }
    bool isConfirmed() override { return m_confirmed; }
    std::string getText() override;
    std::string getOriginalText() override { return m_text; }
    void resetValue() override;
    bool isRightAligned() const { return m_rightAligned; }
    int itemHeight() const { return m_itemHeight; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusMoved(QWidget* now);

    std::string m_text;
    bool m_rightAligned;
    int m_itemHeight;
    bool m_cancelled = false;
    bool m_confirmed = false;
    bool m_ended = false;
    std::function<void()> m_onEnd;
};
