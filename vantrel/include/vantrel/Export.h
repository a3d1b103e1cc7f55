#pragma once

// The library is built with hidden visibility; the public API is exported with this
// macro. Type information of the polymorphic records and of the callback interfaces is
// exported too, so that a dynamic_cast across the library boundary works.
#define VANTREL_API __attribute__((visibility("default")))
