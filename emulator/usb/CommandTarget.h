#pragma once
// Where a USB transport sends the SCSI commands it unwraps: the controller
// model of one drive, reached here through its image files.
#include "emulator/Controller.h"
#include "emulator/ImageDrive.h"

namespace qv::emu::usb {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // One command to one unit, with the controller's account of the transfer.
    virtual CommandResult execute(Unit unit, const ScsiRequest& request) = 0;
};

class ImageDriveTarget final : public CommandTarget {
public:
    explicit ImageDriveTarget(ImageDrive& drive) : drive_(drive) {}
    CommandResult execute(Unit unit, const ScsiRequest& request) override { return drive_.run(unit, request); }

private:
    ImageDrive& drive_;
};

}  // namespace qv::emu::usb
