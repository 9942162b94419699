<?php
// download.php for PHP hosts: answers the launcher's batch requests the way
// update-server does. Put it in the update folder beside files.xml.
//
// Request: POST, form field "files" = bzip2 of the requested names joined by "*"
// (manifest paths with "\" between folders, each followed by ".bz2").
// Reply:   the named .bz2 files back to back, in the requested order; or, when a
//          name cannot be served, "Missing " followed by that name and nothing else.
// Requires PHP's bz2 extension.

$root = realpath(__DIR__);

if (!function_exists('bzdecompress')) {
    http_response_code(500);
    header('Content-Type: text/plain');
    echo 'download.php needs PHP\'s bz2 extension';
    exit;
}

function missing($name)
{
    header('Content-Type: text/plain');
    echo 'Missing ' . $name;
    exit;
}

if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    http_response_code(400);
    header('Content-Type: text/plain');
    echo 'Bad request: no files field';
    exit;
}
$list = bzdecompress($_POST['files']);
if (!is_string($list)) {
    http_response_code(400);
    header('Content-Type: text/plain');
    echo 'Bad request: the files field is not a bzip2 list';
    exit;
}

// Every name is checked before anything is sent, so that a "Missing" text stands
// where the batch's first stream would start.
$paths = array();
foreach (explode('*', $list) as $name) {
    $relative = str_replace('\\', '/', $name);
    $inside = $relative !== '' && $relative[0] !== '/' && strpos($relative, "\0") === false
        && !preg_match('#(^|/)\.\.(/|$)#', $relative) && substr($relative, -4) === '.bz2';
    $path = $inside ? realpath($root . '/' . $relative) : false;
    if ($path === false || strpos($path, $root . '/') !== 0 || !is_file($path)) {
        missing($name);
    }
    $paths[] = $path;
}

header('Content-Type: application/octet-stream');
header('Content-Length: ' . array_sum(array_map('filesize', $paths)));
foreach ($paths as $path) {
    readfile($path);
}
