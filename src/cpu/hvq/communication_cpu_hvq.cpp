// cpu/hvq/communication_cpu_hvq.cpp - the HVQ kind (behaves as the family core for now).
#include "cpu/hvq/communication_cpu_hvq.h"

namespace qvcpu {

QVCommunicationCPUHVQ::QVCommunicationCPUHVQ() = default;
QVCommunicationCPUHVQ::~QVCommunicationCPUHVQ() = default;

} // namespace qvcpu
