// cpu/hvq/communication_cpu_hvq.h - the CPU kind that converts through external modules.
//
// QVCommunicationCPUHVQ owns a QVCodeGeneratorW; DeviceCheckTableMake2 selects the module
// for the host's CPU type, and every conversion goes through it.
#pragma once

#include "cpu/communication_cpu_h.h"

namespace qvcpu {

// The HVQ kind's selection code set: the family core's and 0x340D.
inline constexpr std::uint16_t kSelectionCodesHVQ[] = {
    0x0307, 0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405, 0x340B,
    0x340D, 0x3900, 0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A0B,
};

class QVCommunicationCPUHVQ : public QVCommunicationCPUH {
public:
    QVCommunicationCPUHVQ();
    ~QVCommunicationCPUHVQ() override;
};

} // namespace qvcpu
