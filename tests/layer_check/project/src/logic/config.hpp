#pragma once
// A header of the app that no library may include.
