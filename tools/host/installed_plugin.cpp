// tools/host/installed_plugin.cpp - the plug-in that this copy of the host library belongs to.
//
// This file alone holds the path, so that installing the library can compile it again with
// the installed plug-in's path and put that object in the installed archive in place of
// this one: a host linked with the installed library finds the installed plug-in whatever
// built it. In the build tree the path is the plug-in built beside the library.
#include <qvcpu/host/plugin.h>

#ifndef QVCPU_HOST_INSTALLED_PLUGIN
#error "QVCPU_HOST_INSTALLED_PLUGIN must give the plug-in's path"
#endif

namespace qvcpu::host {

const char* InstalledPlugin() noexcept {
    return QVCPU_HOST_INSTALLED_PLUGIN;
}

} // namespace qvcpu::host
