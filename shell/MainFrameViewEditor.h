#pragma once
// Window > View Editor (32770): the view editor on the active document's database, or on the
// default database without a document.

class MainFrameHost;

class MainFrameViewEditor {
public:
    explicit MainFrameViewEditor(MainFrameHost& host) : m_host(host) {}

    void registerCommand();
    void OnViewEditor();

private:
    MainFrameHost& m_host;
};
