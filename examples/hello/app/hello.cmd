@echo off
echo Hello from Satchel Hello %1
pause
