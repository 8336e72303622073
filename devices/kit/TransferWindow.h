#pragma once
// The progress window of a transfer, as the device pages see it. While it is open the transfer
// may go on (application flag 0); its Cancel stops the transfer. The window itself is made in
// devices/kit/ui.

class FortschrittsanzeigeInterface;

class CTransferWindowInterface {
public:
    virtual ~CTransferWindowInterface() = default;
    virtual FortschrittsanzeigeInterface* display() = 0;
    virtual void setVisible(bool on) = 0;
    virtual void enableCancel(bool on) = 0;
};
