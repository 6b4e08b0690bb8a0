// qvcpu/host/host.h - the whole host library: include this one header.
#pragma once

#include <qvcpu/host/check_table.h>
#include <qvcpu/host/csv.h>
#include <qvcpu/host/devices.h>
#include <qvcpu/host/plan.h>
#include <qvcpu/host/plugin.h>
#include <qvcpu/host/reasons.h>
#include <qvcpu/host/registry.h>
#include <qvcpu/host/result.h>
#include <qvcpu/host/utf.h>
