#pragma once

#include <QString>

// Why this test program has no mount namespace of its own (not root, say); empty when it has one.
QString privateMountsRefused();
