// Enters every media module class into the framework's class table; called once
// before Sys::CreateObj.
#pragma once

void RegisterModuleClasses();
