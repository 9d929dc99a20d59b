#pragma once
// Where the program's later DLL loads look: only the system folder. The
// folder of the program (a drive's Free Area, or the user's own folder its
// elevated copy runs from) and the working folder are never searched, so a
// DLL planted beside the program is not loaded. Called first thing in every
// Windows program; the imports the loader resolves before it are held to the
// system folder by the program file's own load configuration
// (loadconfig/ProgramLoadConfig.cpp).
namespace qv::win {

// True when the system took the restriction (SetDefaultDllDirectories); on a
// system without it the current folder is at least taken out of the search.
bool restrictDllSearchToSystem();

}  // namespace qv::win
