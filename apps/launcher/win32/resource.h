/*
 * Defines the resource identifier of the icon, 101.
 */
#pragma once

#define IDI_ICON1 101
