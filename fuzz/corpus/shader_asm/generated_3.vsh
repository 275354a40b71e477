vs_1_1
dcl_position0 v0
dcl_blendweight0 v1
dcl_blendindices0 v2
dcl_normal0 v3
dcl_texcoord0 v5
mov a0.x, v2.x
mul r8, v1.x, c[a0.x + 15]
mul r9, v1.x, c[a0.x + 16]
mul r10, v1.x, c[a0.x + 17]
mov a0.x, v2.y
mad r8, v1.y, c[a0.x + 15], r8
mad r9, v1.y, c[a0.x + 16], r9
mad r10, v1.y, c[a0.x + 17], r10
mov a0.x, v2.z
mad r8, v1.z, c[a0.x + 15], r8
mad r9, v1.z, c[a0.x + 16], r9
mad r10, v1.z, c[a0.x + 17], r10
m4x3 r3.xyz, v0, r8
m3x3 r5.xyz, v3, r8
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w
mov r11, c[4]
dp3 r6.x, c[5], r5
max r6.x, c[5].w, -r6.x
mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz
add r7.xyz, -c[8].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
max r8.x, c[7].x, r1.x
max r6.x, c[8].wwww, -r6.x
add r8.x, -c[7].x, r8.x
mul r6.x, r6.x, r8.x
mad r11.xyz, c[9].xyz, r6.xxx, r11.xyz
add r7.xyz, -c[11].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[12]
mad r9.x, r7.w, c[13].x, c[13].y
max r8.x, c[10].x, r1.x
max r9.x, c[11].wwww, r9.x
max r6.x, c[11].wwww, -r6.x
add r8.x, -c[10].x, r8.x
mul r6.x, r6.x, r8.x
mul r6.x, r6.x, r9.x
mad oD0, c[14], r6.x, r11
dp4 oT2.x, r5, c[254]
dp4 oT2.y, r5, c[255]
dp3 r9.x, r5, c[252]
dp3 r9.y, r5, c[253]
mov oT0.xy, v5
add oT1.xy, r9.xy, v5.xy
