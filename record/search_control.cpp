#include "record/search_control.h"

CSearchControl::CSearchControl(QWidget* parent) : QWidget(parent) { hide(); }
