#pragma once
// Depth below the surface from the pressure sensor of a probe, with the density of seawater
// of the international equation of state of 1980 (EOS-80, UNESCO 1981) at 15 °C.

// Density in kg/m³ at one standard atmosphere (gauge pressure 0); S practical salinity,
// t temperature in °C.
double seawaterDensityAtSurface(double salinity, double temperature);

// Density in kg/m³ at the gauge pressure p in bar.
double seawaterDensity(double salinity, double temperature, double pressure);

// Depth in metres: (p - pa/1000) bar of gauge pressure over the seawater density at 15 °C
// and standard gravity. pa is the air pressure in mbar, p the absolute pressure in bar.
double depthFromPressure(double airPressure, double salinity, double pressure);
