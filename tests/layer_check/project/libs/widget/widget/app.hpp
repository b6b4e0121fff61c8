#pragma once
// The widget's own header of this name, beside the header that includes it.
