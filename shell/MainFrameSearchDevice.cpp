/*
 * Forwards the search operations to the search side of the device control that is active at the
 * moment of the call. The methods get their target from getSearch, use it for that one call and
 * keep no pointer to it. Two calls in a row may therefore reach different controls, or none.
 */
#include "shell/MainFrameSearchDevice.h"

// Either link of the chain may be missing: no active-device service, or a service without an
// active control. Both end in nullptr, so a caller tests the result before using it.
CZynSearchDeviceInterface* CMainFrameSearchDevice::getSearch() const {
    CZynMFCOnlineDeviceInterface* device = m_activeDevice ? m_activeDevice->getActiveDevice() : nullptr;
    return device ? device->getSearchDevice() : nullptr;
}

const std::vector<std::string>* CMainFrameSearchDevice::getPortList(bool rescan) {
    CZynSearchDeviceInterface* s = getSearch();
    return s ? s->getPortList(rescan) : nullptr;
}

// The short circuit lets false stand both for a missing search side and for an open that the
// control refused.
bool CMainFrameSearchDevice::open(const std::string& settings) {
    CZynSearchDeviceInterface* s = getSearch();
    return s && s->open(settings);
}

bool CMainFrameSearchDevice::pollConnection(CZynSearchDeviceClientInterface* client) {
    CZynSearchDeviceInterface* s = getSearch();
    return s && s->pollConnection(client);
}

bool CMainFrameSearchDevice::addConnectionClient(CZynSearchDeviceClientInterface* client) {
    CZynSearchDeviceInterface* s = getSearch();
    return s && s->addConnectionClient(client);
}

void CMainFrameSearchDevice::removeConnectionClient(CZynSearchDeviceClientInterface* client) {
    if (CZynSearchDeviceInterface* s = getSearch()) s->removeConnectionClient(client);
}

bool CMainFrameSearchDevice::isDeviceFound() {
    CZynSearchDeviceInterface* s = getSearch();
    return s && s->isDeviceFound();
}

std::string CMainFrameSearchDevice::getSearchStatusText() {
    CZynSearchDeviceInterface* s = getSearch();
    return s ? s->getSearchStatusText() : std::string();
}

void CMainFrameSearchDevice::closeSearchConnection() {
    if (CZynSearchDeviceInterface* s = getSearch()) s->closeSearchConnection();
}

std::string CMainFrameSearchDevice::getComPort() {
    CZynSearchDeviceInterface* s = getSearch();
    return s ? s->getComPort() : std::string();
}

void CMainFrameSearchDevice::setComPort(const std::string& port) {
    if (CZynSearchDeviceInterface* s = getSearch()) s->setComPort(port);
}
