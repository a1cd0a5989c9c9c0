#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar::presets {

namespace {

// Building blocks: "text" (at most 4,096 characters), "flag", "number"
// (-1,000,000..1,000,000 unless bounded), "whole" (0..1,000,000 unless
// bounded), "null"; {"t":"list","of":S,"min":n} (at most 256 items);
// {"t":"object","keys":{...},"optional":[...]} (exactly those keys);
// {"t":"map","of":S}; {"enum":[...]}; {"any":[S...]}; {"ref":"name"}.
constexpr const char* kSchemas = R"json({
 "defs": {
  "audioFormat": {"enum": ["wav","flac","aiff","mp3","m4a-aac","m4a-alac","ogg-vorbis","ogg-opus","opus","wma","ac3","mp2"]},
  "audioFormats": {"t":"list","min":1,"of":{"ref":"audioFormat"}},
  "texts": {"t":"list","of":"text"},
  "encoding": {"t":"object","keys":{"rateControl":{"enum":["vbr","cbr"]},"useDirectValue":"flag",
    "qualityLevel":{"t":"number","min":1,"max":10},"directValue":"number"}},
  "conflict": {"enum":["overwrite","rename","skip","ask"]},
  "rename": {"t":"object","keys":{"template":"text","lowercaseExt":"flag","enforceOutputDir":"flag"}},
  "advancedMap": {"t":"map","of":{"t":"map","of":{"any":["text","number"]}}},
  "resize": {"t":"object","optional":["width","height","percent"],"keys":{
    "mode":{"enum":["none","fit","fill","stretch","exact","percent"]},
    "width":{"t":"whole","min":1,"max":32768},"height":{"t":"whole","min":1,"max":32768},
    "percent":{"t":"number","min":0.01,"max":10000},
    "filter":{"enum":["lanczos","bicubic","bilinear","neighbor"]},"noUpscale":"flag"}},
  "videoResize": {"t":"object","optional":["width","height","percent","preset"],"keys":{
    "mode":{"enum":["none","fit","fill","stretch","exact","percent","preset"]},
    "width":{"t":"whole","min":1,"max":32768},"height":{"t":"whole","min":1,"max":32768},
    "percent":{"t":"number","min":0.01,"max":10000},
    "filter":{"enum":["lanczos","bicubic","bilinear","neighbor"]},"noUpscale":"flag",
    "preset":{"enum":["4k","2k","1080p","720p","480p","360p"]},
    "aspect":{"enum":["auto","letterbox","pillarbox","crop","stretch"]},"padColor":"text"}},
  "pictureQuality": {"t":"object","optional":["lossless","advanced"],"keys":{
    "preset":{"enum":["low","medium","high","lossless","custom"]},
    "qualityValue":{"t":"number","min":0,"max":100000},"lossless":"flag","advanced":{"ref":"advancedMap"}}},
  "pictureAdvanced": {"t":"object","keys":{
    "resize":{"ref":"resize"},
    "quality":{"ref":"pictureQuality"},
    "qualityByFormat":{"t":"map","of":{"ref":"pictureQuality"}},
    "metadata":{"t":"object","keys":{"mode":{"enum":["keep-all","strip-all","safe"]},
      "preserveOrientationAfterRotate":"flag","stripGps":"flag","stripDeviceIdentity":"flag"}},
    "watermark":{"t":"object","optional":["marginPx","customX","customY","scalePercent","source"],"keys":{
      "enabled":"flag","position":{"enum":["tl","t","tr","l","c","r","bl","b","br","custom"]},
      "opacity":{"t":"number","min":0,"max":1},"marginPx":{"t":"number","min":0},
      "customX":"number","customY":"number","scalePercent":{"t":"number","min":0.01,"max":10000},
      "source":{"t":"object","optional":["path","text","fontPath","color","fontSize"],"keys":{
        "kind":{"enum":["image","text"]},"path":"text","text":"text","fontPath":"text","color":"text",
        "fontSize":{"t":"number","min":0.01,"max":10000}}}}},
    "color":{"t":"object","keys":{"iccOut":{"enum":["keep","convert-srgb","strip"]},"warnOnGamutLoss":"flag"}},
    "autoRotate":"flag","rename":{"ref":"rename"},"conflict":{"ref":"conflict"},"preserveStructure":"flag"}},
  "videoTarget": {"t":"object","keys":{
    "id":"text","label":"text",
    "outputContainer":{"enum":["mp4","mkv","webm","mov","avi","flv","ts","3gp","wmv","ogv","gif","webp"]},
    "conflict":{"ref":"conflict"},"webOptimize":"flag","rename":{"ref":"rename"},
    "videoCodec":{"t":"object",
      "optional":["averageBitrateKbps","maxBitrateKbps","bufferSizeKbps","preset","profile","keyframeIntervalSeconds","twoPass","advanced"],
      "keys":{
      "codec":{"enum":["h264","hevc","av1","vp9","vp8","prores","dnxhr","mpeg2","mjpeg","ffv1","theora","h263","gif"]},
      "rateControl":{"enum":["crf","vbr","cbr","lossless"]},"qualityValue":{"t":"number","min":0,"max":100000},
      "averageBitrateKbps":{"t":"number","min":1},"maxBitrateKbps":{"t":"number","min":1},
      "bufferSizeKbps":{"t":"number","min":1},"preset":"text","profile":"text",
      "keyframeIntervalSeconds":{"t":"number","min":0},"twoPass":"flag",
      "hwAccel":{"enum":["auto","off","nvidia","intel-qsv","intel-vaapi","amd-amf","amd-vaapi","apple-videotoolbox"]},
      "advanced":{"ref":"advancedMap"}}},
    "resize":{"ref":"videoResize"},
    "trim":{"t":"object","optional":["segments","partCount","intervalSeconds"],"keys":{
      "mode":{"enum":["none","single","multi-segment","split-equal","split-interval","split-keyframes","split-chapters"]},
      "frameAccurate":"flag",
      "segments":{"t":"list","of":{"t":"object","optional":["label"],"keys":{
        "startSeconds":{"t":"number","min":0},"endSeconds":{"t":"number","min":0},"label":"text"}}},
      "partCount":{"t":"whole","min":1},"intervalSeconds":{"t":"number","min":0.01}}},
    "audio":{"t":"object","keys":{"globalNormalize":"flag","tracks":{"t":"list","of":{"t":"object",
      "optional":["codec","bitrateKbps","sampleRateHz","channels","gainDb","replaceWithPath","languageTag","title"],
      "keys":{"sourceIndex":"whole","outputOrder":"whole",
        "kind":{"enum":["passthrough","reencode","drop","replace","mix","gain","normalize"]},
        "codec":"text","bitrateKbps":{"t":"number","min":1},"sampleRateHz":{"t":"whole","min":1},
        "channels":{"t":"whole","min":1,"max":64},"gainDb":{"t":"number","min":-100,"max":100},
        "replaceWithPath":"text","languageTag":"text","title":"text"}}}}},
    "subtitles":{"t":"object","keys":{"tracks":{"t":"list","of":{"t":"object",
      "optional":["targetFormat","replaceWithPath","languageTag","title","burnInStyle"],
      "keys":{"sourceIndex":"whole","outputOrder":"whole",
        "kind":{"enum":["embed","burn-in","extract","replace","drop","convert"]},
        "targetFormat":"text","replaceWithPath":"text","languageTag":"text","title":"text",
        "burnInStyle":{"t":"object",
          "optional":["fontFamily","fontSizePt","fontColor","outlineColor","outlineWidthPx","backgroundOpacity"],
          "keys":{"fontFamily":"text","fontSizePt":{"t":"number","min":0.01},"fontColor":"text","outlineColor":"text",
            "outlineWidthPx":{"t":"number","min":0},"backgroundOpacity":{"t":"number","min":0,"max":1}}}}}}}},
    "metadata":{"t":"object","keys":{"mode":{"enum":["keep-all","strip-all","safe"]},"keepChapters":"flag",
      "keepAttachments":"flag","preserveHdr":"flag","stripDeviceIdentity":"flag"}}}},
  "audioConvert": {"t":"object","optional":["workflow"],"keys":{
    "outputFormats":{"ref":"audioFormats"},"outputQuality":{"t":"whole","min":1,"max":10},
    "outputEncodingByFormat":{"t":"map","of":{"ref":"encoding"}},
    "outputChannelMode":{"enum":["source","stereo","mono"]},
    "loudnessNormalize":{"enum":["off","streaming","album","voice"]},
    "loudnessTargetLufs":{"t":"number","min":-70,"max":-5},"trimSilence":{"enum":["off","edges"]},
    "preserveStructure":"flag","midiGain":{"t":"number","min":0,"max":10},
    "selectedSoundfontId":{"any":["text","null"]},
    "workflow":{"t":"object",
      "optional":["dedupeInputs","defaultConflictPolicy","defaultSelfConvertPolicy","convertWorkerCpuPercent","savePlayableValidationFailures","skipJunkDirectories"],
      "keys":{"mode":{"enum":["simple","advanced"]},"dryRun":"flag",
      "searchFormats":{"t":"list","of":{"enum":["wav","aiff","flac","mp3","m4a","ogg","wma","midi","other"]}},
      "otherInputExtensions":{"ref":"texts"},"dedupeInputs":"flag",
      "defaultConflictPolicy":{"enum":["prompt","overwrite","rename","skip"]},
      "defaultSelfConvertPolicy":{"enum":["prompt","rename","skip"]},
      "convertWorkerCpuPercent":{"t":"whole","min":10,"max":100},
      "savePlayableValidationFailures":"flag","skipJunkDirectories":"flag"}}}},
  "pictureConvert": {"t":"object","keys":{
    "outputFormats":{"t":"list","min":1,"of":{"enum":["jpeg","png","webp","avif","heic","jxl","gif","bmp","tiff","tga","ppm","exr","hdr","dds","psd","svg"]}},
    "advanced":{"ref":"pictureAdvanced"}}},
  "videoConvert": {"t":"object","keys":{"preserveStructure":"flag",
    "outputTargets":{"t":"list","min":1,"of":{"ref":"videoTarget"}}}}
 },
 "operations": {
  "audio.convert": {"ref":"audioConvert"},
  "audio.compress": {"ref":"audioConvert"},
  "audio.rip": {"t":"object","keys":{"outputFormats":{"ref":"audioFormats"},
    "playlistFormats":{"t":"list","of":{"enum":["m3u8","pls","cue"]}},
    "folderTemplate":"text","fileTemplate":"text","dvdFolderTemplate":"text","embedArt":"flag","secureRipMode":"flag"}},
  "audio.metadata": {"t":"object","keys":{
    "opsConfig":{"t":"object","keys":{
      "setOrClear":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},"mode":{"enum":["set","clear"]},"value":"text"}},
      "append":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},"value":"text","separator":"text"}},
      "findReplace":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},"pattern":"text","replacement":"text",
        "regex":"flag","caseInsensitive":"flag"}},
      "capitalization":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},
        "mode":{"enum":["upper","lower","title","sentence"]}}},
      "cleanup":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},"mode":{"enum":["trim","collapse"]}}},
      "numbering":{"t":"object","keys":{"enabled":"flag","field":{"enum":["track","disc"]},"start":"whole",
        "padTo":{"t":"whole","min":0,"max":20},"groupBy":{"enum":["album","none"]}}},
      "template":{"t":"object","keys":{"enabled":"flag","fields":{"ref":"texts"},"template":"text"}}}},
    "writeMode":{"enum":["inPlace","convertPass"]},"outputFormat":{"ref":"audioFormat"},
    "oggCodec":{"enum":[null,"vorbis","opus"]},"createBackup":"flag","dryRun":"flag"}},
  "audio.migrate": {"t":"object","keys":{"outputFormat":{"ref":"audioFormat"}}},
  "pictures.convert": {"ref":"pictureConvert"},
  "pictures.compress": {"ref":"pictureConvert"},
  "pictures.optimize-web": {"ref":"pictureConvert"},
  "pictures.icons": {"t":"object","keys":{
    "targets":{"t":"list","of":{"enum":["windows-ico","macos-icns","shell-bundle","android","ios","web-favicon","web-pwa"]}},
    "shellOpts":{"t":"object","keys":{"includeBundlePngs":"flag","includeIco":"flag","includeIcns":"flag","includeMsixTiles":"flag"}},
    "androidOpts":{"t":"object","optional":["backgroundColor","backgroundImagePath","densities"],"keys":{
      "backgroundColor":"text","backgroundImagePath":"text",
      "densities":{"t":"list","of":{"enum":["mdpi","hdpi","xhdpi","xxhdpi","xxxhdpi"]}},
      "includeLauncher":"flag","includeForeground":"flag","includeRound":"flag","includeAdaptiveXml":"flag"}},
    "iosOpts":{"t":"object","keys":{"includeAppStore":"flag","includeMacCatalyst":"flag","includeFlatShellLayout":"flag"}},
    "webFaviconOpts":{"t":"object","keys":{"includePngs":"flag","includeIco":"flag","includeAppleTouch":"flag"}},
    "webPwaOpts":{"t":"object","keys":{"emitManifestSnippet":"flag"}},
    "allowUpscale":"flag","padColor":"text"}},
  "video.convert": {"ref":"videoConvert"},
  "video.compress": {"ref":"videoConvert"},
  "video.thumbnails": {"t":"object","keys":{
    "mode":{"enum":["single","sprite-sheet","storyboard","best-frame","per-chapter"]},
    "width":{"t":"whole","min":1,"max":32768},"count":{"t":"whole","min":1,"max":256},
    "singleAtSeconds":{"t":"number","min":0}}},
  "video.clip": {"t":"object","keys":{"start":{"t":"number","min":0},"end":{"t":"number","min":0},
    "width":{"t":"whole","min":1,"max":32768},"fps":{"t":"number","min":0.01,"max":240},"format":{"enum":["gif","webp"]}}},
  "video.streams": {"t":"object","keys":{"streamIndex":"whole"}},
  "cleanup.discover": {"t":"object","keys":{"recursive":"flag","maxFiles":{"t":"whole","min":1},
    "categories":{"t":"object","keys":{"dedupe":"flag","metadata":"flag","loudness":"flag","trimSilence":"flag",
      "rename":"flag","junk":"flag"}},
    "fileFilters":{"t":"object","keys":{"includeAllFiles":"flag","extensions":{"ref":"texts"}}}}},
  "cleanup.rename": {"t":"object","keys":{"template":{"t":"object",
    "optional":["folderTemplate","asciiOnly","underscoreSpaces","lowercase"],
    "keys":{"filenameTemplate":"text","folderTemplate":"text","asciiOnly":"flag","underscoreSpaces":"flag","lowercase":"flag"}}}},
  "cleanup.loudness": {"t":"object","keys":{"target":{"enum":["streaming","album","voice"]},
    "targetLufs":{"t":"number","min":-70,"max":-5},"reencode":"flag"}},
  "cleanup.metadata": {"t":"object","keys":{"confidenceFloor":{"t":"number","min":0,"max":1}}},
  "cleanup.pictures": {"t":"object","keys":{"layout":{"enum":["primary_category","collection_folders"]}}}
 }
})json";

}  // namespace

const Json& settings_schemas() {
  static const Json schemas = Json::parse(kSchemas);
  return schemas;
}

}  // namespace norvo::sidecar::presets
