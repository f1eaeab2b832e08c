// The plug-in module's own translation unit: the module is the plug-in library linked as a
// whole, and a CMake module target needs at least one source of its own.
