@echo off
rem A command prompt in this folder, for phus.exe, phus-sim.exe and
rem phus-logcheck.exe: double-click it in Explorer.
cd /d "%~dp0"
title phus
echo.
echo  phus: type  phus.exe  and press Enter to start the parking house.
echo  phus-sim.exe --help and phus-logcheck.exe --help tell more; README.txt
echo  tells everything. Type  exit  to close this window.
echo.
cmd /k
