-- Prints Ardour's Linux VST search path and every Linux VST and VST3 plug-in its plug-in manager lists,
-- headless (Ardour's VST3 folders are built in: the configuration holds only those a user adds).
-- Usage: ardour7-lua list-plugins.lua
io.stdout:setvbuf("no")
print("SEARCH " .. ARDOUR.config():get_plugin_path_lxvst())
ARDOUR.config():set_hide_dummy_backend(false)
if AudioEngine:set_backend("None (Dummy)", "", "") == nil or AudioEngine:start(false) ~= 0 then
  print("ERROR: the audio engine did not start")
  quit()
end
-- The list may be read only with the engine running.
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST then print("PLUGIN " .. p.name .. " " .. p.path) end
  if p.type == ARDOUR.PluginType.VST3 then print("PLUGIN3 " .. p.name .. " " .. p.path) end
end
print("OK: listed")
quit()
