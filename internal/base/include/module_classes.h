// The media module classes the framework creates for the module ids of the
// pipeline description; entered once before Sys::CreateObj.
#pragma once

void RegisterModuleClasses();
