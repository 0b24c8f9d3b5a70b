#pragma once
// The control library: everything a dialog of the product includes.

#include "color_button.h"
#include "color_ref.h"
#include "color_static.h"
#include "dib.h"
#include "grad_button_ex.h"
#include "image_button.h"
#include "product_bitmaps.h"
