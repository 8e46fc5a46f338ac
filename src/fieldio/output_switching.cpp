/*
 * Three Form1 methods with empty bodies: calling them changes nothing.
 */
#include "ui/form1.h"

void Form1::SelectOutputModule() {}

void Form1::SelectInputModule(InputSelectionOrder) {}

void Form1::Fire(const Integer&, const Integer&) {}
