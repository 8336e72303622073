#pragma once
// The hint a document passes with an update of its views: a code and a text.
// Codes: 1 a view description changed (text "*" for every view, else its name), 2 a
// measurement starts, 4 it stops, 8 new device data.

#include <string>

class CViewUpdateHint {
public:
    enum Code : int { Descriptions = 1, MeasurementStarted = 2, MeasurementStopped = 4, NewData = 8 };

    explicit CViewUpdateHint(int code) : m_code(code) {}
    // Sets the text and the code 1.
    void setText(const std::string& text) {
        m_text = text;
        m_code = Descriptions;
    }
    int getCode() const { return m_code; }
    std::string getText() const { return m_text; }

private:
    int m_code;
    std::string m_text;
};
