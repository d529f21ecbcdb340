// The framework's module classes by module id, entered before Sys::CreateObj.
#pragma once

// Enters every media module class into the framework's class table.
void RegisterModuleClasses(void);
